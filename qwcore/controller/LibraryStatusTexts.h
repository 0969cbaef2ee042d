#pragma once

#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/tasks/FileStatusMap.h"
#include "qwcore/tasks/InstallProgress.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace qwcore
{
// done of total as a share of 100, capped at 100; equal counts (0 of 0 too) are complete.
double percentOf(std::uint64_t done, std::uint64_t total);

// Writes the short, long and estimate texts of one library's status from the task's figures. Made afresh
// for each status: the setters store their values, the first read writes the texts and later reads return
// the same texts until a setter changes something.
class LibraryStatusTexts
{
public:
    void setExpectedSize(std::uint64_t bytes);
    void setDownloadProgress(const Tasks::DownloadProgress& progress);
    void setInstallProgress(const Tasks::InstallProgress& progress);
    void setRunState(std::int32_t state);
    void setPhase(std::int32_t phase);

    std::string getShortText();
    std::string getLongText();
    std::string getEstimateText();

private:
    void update();
    void writeDownloadingTexts();

    std::ostringstream shortText;
    std::ostringstream longText;
    std::string estimateText;
    std::uint64_t expectedSize = 0;
    Tasks::DownloadProgress download;
    Tasks::InstallProgress install;
    std::int32_t runState = 0;
    std::int32_t phase = 0;
    bool changed = true;
};

// The status record of a task from its figures. expectedSize stands in for the transfer's total while the
// transfer does not know it yet.
LibraryDownloaderStatus makeLibraryStatus(const Tasks::DownloadProgress& download,
                                          const Tasks::InstallProgress& install, std::uint64_t expectedSize,
                                          std::int32_t runState, std::int32_t phase, bool transferIdleOrCloudFront);
} // namespace qwcore
