#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qwcore::Tasks
{
// Which archive the install step is unpacking and how far it has got; written by the install step, read by
// the status poll.
class InstallProgress
{
public:
    InstallProgress(std::string fileName = {}, std::uint64_t bytesDone = 0, std::uint64_t bytesTotal = 0);
    InstallProgress(const InstallProgress& other);
    InstallProgress& operator=(const InstallProgress& other);

    std::string getFileName() const;
    void setFileName(const std::string& name);
    std::uint64_t getBytesDone() const { return bytesDone; }
    void setBytesDone(std::uint64_t bytes) { bytesDone = bytes; }
    void addBytesDone(std::uint64_t bytes) { bytesDone += bytes; }
    std::uint64_t getBytesTotal() const { return bytesTotal; }
    void setBytesTotal(std::uint64_t bytes) { bytesTotal = bytes; }

    // 0 before anything is done; 100 once the bytes done reach the total, also for a total of 0.
    float getPercent() const;
    int getPercentInt() const;
    bool isComplete() const { return bytesDone >= bytesTotal; }

private:
    mutable std::mutex mutex;
    std::string fileName;
    std::atomic<std::uint64_t> bytesDone{ 0 };
    std::atomic<std::uint64_t> bytesTotal{ 0 };
};
} // namespace qwcore::Tasks
