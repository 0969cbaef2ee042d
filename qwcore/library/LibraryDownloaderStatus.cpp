/*
 * Overwrites a status with the fixed picture of a finished library, leaving only
 * transferIdleOrCloudFront as it was.
 */
#include "qwcore/library/LibraryDownloaderStatus.h"

namespace qwcore
{
void LibraryDownloaderStatus::setInstalled(std::uint64_t size)
{
    shortText = "Installed";
    longText = "Installed";
    estimateText.clear();
    runState = 0;
    phase = 7;
    downloadPercent = 100.0;
    installPercent = 100.0;
    bytesDownloaded = size;
    bytesTotal = size;
    bytesUnzipped = size;
    bytesToUnzip = size;
}
} // namespace qwcore
