#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace qwcore
{
// Lists the log files ("veltraneaudio*.log", directly in the folder) changed after a time, and the newest
// of their modification times (-1 when none).
class FileListJob : public juce::ThreadPoolJob
{
public:
    using ResultFunction =
        std::function<void(FileListJob& job, juce::Array<VACore::Filesystem::Path> files, std::int64_t newestModified)>;

    FileListJob(VACore::Filesystem::Path logFolder, std::int64_t since, ResultFunction onResult);
    JobStatus runJob() override;

private:
    VACore::Filesystem::Path folder;
    std::int64_t since;
    ResultFunction result;
};
} // namespace qwcore
