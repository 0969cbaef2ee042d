#pragma once

#include <cstdint>
#include <string>

namespace qwcore
{
// What the screens know about one library's download and install: a snapshot of its task, rebuilt at
// every status pass. Run states: 0 idle, 1 running, 2 paused, 4 stopping. Phases: 0 none, 1 starting,
// 2 requesting the library, 3 fetching the payload, 4 assessing the install location, 5 downloading,
// 6 installing, 7 installed, 8 failed.
struct LibraryDownloaderStatus
{
    std::int32_t runState = 0;
    std::int32_t phase = 0;
    bool transferIdleOrCloudFront = false;
    std::string shortText;
    std::string longText;
    std::string estimateText;
    double downloadPercent = 0.0;
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesTotal = 0;
    double installPercent = 0.0;
    std::uint64_t bytesUnzipped = 0;
    std::uint64_t bytesToUnzip = 0;

    bool isReadyForDownload() const { return runState == 0; }
    bool isStarting() const { return phase == 1; }
    bool isAssessingInstallLocation() const { return phase == 4; }
    bool isDownloading() const { return phase == 5; }
    bool isInstalling() const { return phase == 6; }
    bool isInstalled() const { return phase == 7; }

    // The status of an installed library of that size: idle, phase installed, both bars full.
    void setInstalled(std::uint64_t size);
};
} // namespace qwcore
