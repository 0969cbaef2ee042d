/*
 * Turns the byte counters, run state and phase of a task into the texts and percentages shown for
 * a library. makeLibraryStatus fills a fresh LibraryStatusTexts through its setters, reads the
 * three texts and copies the figures beside them. Each setter marks the texts as outdated, and the
 * first getter after that rewrites all three in update. The phase picks the text; only the
 * downloading phase looks further, at the run state and at how far the bytes have come.
 */
#include "qwcore/controller/LibraryStatusTexts.h"

#include "qwcore/core/Utilities.h"
#include "qwcore/tasks/DownloadAndInstallLibrary.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

namespace qwcore
{
namespace
{
using Task = Tasks::DownloadAndInstallLibrary;

// A whole percentage for the texts, never above 100 (a counter can run ahead of a total read a moment
// earlier) and never a division by a zero total.
std::string wholePercent(std::uint64_t part, std::uint64_t total)
{
    // Takes in the zero total as well: 0 of 0 gives "100" and the division below is not reached.
    if (part >= total)
        return "100";
    // Rounded down so that "100" appears only when nothing is left: 2,499,999 of 2,500,000 is
    // 99.99996 and reads "99".
    const auto share = std::floor(static_cast<double>(part) * 100.0 / static_cast<double>(total));
    return std::to_string(static_cast<std::uint64_t>(share));
}
} // namespace

double percentOf(std::uint64_t done, std::uint64_t total)
{
    if (done == total)
        return 100.0;
    // Bytes counted against a zero total are complete too; 5 of 0 would otherwise divide by zero.
    if (total == 0)
        return 100.0;
    return std::min(100.0, static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

void LibraryStatusTexts::setExpectedSize(std::uint64_t bytes)
{
    expectedSize = bytes;
    changed = true;
}

void LibraryStatusTexts::setDownloadProgress(const Tasks::DownloadProgress& progress)
{
    download = progress;
    changed = true;
}

void LibraryStatusTexts::setInstallProgress(const Tasks::InstallProgress& progress)
{
    install = progress;
    changed = true;
}

void LibraryStatusTexts::setRunState(std::int32_t state)
{
    runState = state;
    changed = true;
}

void LibraryStatusTexts::setPhase(std::int32_t value)
{
    phase = value;
    changed = true;
}

std::string LibraryStatusTexts::getShortText()
{
    update();
    return shortText.str();
}

std::string LibraryStatusTexts::getLongText()
{
    update();
    return longText.str();
}

std::string LibraryStatusTexts::getEstimateText()
{
    update();
    return estimateText;
}

void LibraryStatusTexts::update()
{
    if (!changed)
        return;
    changed = false;
    // The streams append, so without emptying them a rewrite after a setter would follow the old
    // text.
    shortText.str({});
    longText.str({});
    estimateText.clear();

    const auto both = [this](const std::string& text) {
        shortText << text;
        longText << text;
    };
    switch (phase)
    {
    case Task::none: both("Ready for download (" + formatBytes(expectedSize) + ")"); break;
    case Task::starting: both("Starting"); break;
    case Task::requestingLibrary: both("Requesting library"); break;
    case Task::fetchingPayload: both("Fetching library details"); break;
    case Task::assessingLocation: both("Assessing installation location"); break;
    case Task::downloading: writeDownloadingTexts(); break;
    case Task::installing: both(install.getFileName()); break;
    case Task::installed: both("Installed"); break;
    case Task::failed:
        shortText << "Failed";
        longText << "Failed. Please try again";
        break;
    // A phase not listed leaves all three texts empty.
    default: break;
    }
}

void LibraryStatusTexts::writeDownloadingTexts()
{
    const auto total = download.bytesTotal;
    // Downloading, checking and merging are told apart by full counters: with a total of 1,000,
    // 1,000 downloaded and 400 verified, the bytes are downloaded but not checked, which gives
    // "Checking (40%)".
    const bool downloaded = download.bytesDownloaded == total;
    const bool checked = downloaded && download.bytesVerified == total;
    // Any other run state leaves the short text empty and drops the file counts from the long one,
    // which then holds just the byte figures.
    const bool knownState =
        runState == Task::idle || runState == Task::running || runState == Task::paused || runState == Task::stopping;

    if (runState == Task::paused)
    {
        if (checked)
            shortText << "Paused (" << wholePercent(download.bytesMerged, total) << "% merged)";
        else if (!downloaded)
            shortText << "Paused (" << wholePercent(download.bytesDownloaded, total) << "% downloaded)";
        else
            shortText << "Paused (" << wholePercent(download.bytesVerified, total) << "% checked)";
    }
    else if (runState == Task::stopping)
        shortText << "Stopping";
    else if (runState == Task::idle || runState == Task::running)
    {
        if (checked)
            shortText << "Merging (" << wholePercent(download.bytesMerged, total) << "%)";
        else if (!downloaded)
            shortText << "Downloading (" << wholePercent(download.bytesDownloaded, total) << "%)";
        else
            shortText << "Checking (" << wholePercent(download.bytesVerified, total) << "%)";
    }

    // Chosen by the counters and not by the run state, so a paused or stopping download still
    // shows how far it has come.
    if (checked)
        longText << formatBytes(download.bytesMerged) << " of " << formatBytes(total) << " merged, ";
    else if (downloaded)
        longText << formatBytes(download.bytesVerified) << " of " << formatBytes(total) << " checked, ";
    else
        longText << formatBytes(download.bytesDownloaded) << " of " << formatBytes(total) << " downloaded at "
                 << std::fixed << std::setprecision(1) << download.speed << " Mbps, ";
    if (knownState)
        longText << download.filesDownloaded << "/" << download.fileCount << " downloaded, " << download.filesMerged
                 << "/" << download.fileCount << " merged";

    estimateText = Tasks::estimateDownloadTime(total, download.bytesDownloaded, download.speed).toStdString();
}

LibraryDownloaderStatus makeLibraryStatus(const Tasks::DownloadProgress& download,
                                          const Tasks::InstallProgress& install, std::uint64_t expectedSize,
                                          std::int32_t runState, std::int32_t phase, bool transferIdleOrCloudFront)
{
    // Until the transfer knows its total, percentOf would take 0 of 0 as complete; with an
    // expected size of 2,500,000 it gives 0 percent instead.
    const auto expected = download.bytesTotal != 0 ? download.bytesTotal : expectedSize;

    LibraryStatusTexts texts;
    texts.setDownloadProgress(download);
    texts.setInstallProgress(install);
    texts.setExpectedSize(expected);
    texts.setRunState(runState);
    texts.setPhase(phase);

    LibraryDownloaderStatus status;
    // This first read writes all three texts; the next two return what it wrote, as no setter runs
    // in between.
    status.shortText = texts.getShortText();
    status.longText = texts.getLongText();
    status.estimateText = texts.getEstimateText();
    status.bytesDownloaded = download.bytesDownloaded;
    status.bytesTotal = expected;
    status.downloadPercent = percentOf(download.bytesDownloaded, expected);
    status.bytesUnzipped = install.getBytesDone();
    status.bytesToUnzip = install.getBytesTotal();
    status.installPercent = percentOf(status.bytesUnzipped, status.bytesToUnzip);
    status.runState = runState;
    status.phase = phase;
    status.transferIdleOrCloudFront = transferIdleOrCloudFront;
    return status;
}
} // namespace qwcore
