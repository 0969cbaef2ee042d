/*
 * Scans one folder on a pool thread and hands the files newer than a given time, with the newest
 * time among them, to the result function.
 */
#include "qwcore/api/logservice/FileListJob.h"

#include <algorithm>

namespace qwcore
{
FileListJob::FileListJob(VACore::Filesystem::Path logFolder, std::int64_t sinceTime, ResultFunction onResult)
    : juce::ThreadPoolJob("FileListJob"),
      folder(std::move(logFolder)),
      since(sinceTime),
      result(std::move(onResult))
{}

juce::ThreadPoolJob::JobStatus FileListJob::runJob()
{
    juce::Array<VACore::Filesystem::Path> files;
    std::int64_t newest = -1;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "veltraneaudio*.log"))
    {
        const std::int64_t modified = file->getLastModificationTime().toMilliseconds();
        // A file whose time equals the limit counts as already handled: with since 5000, one at
        // 5000 is skipped and one at 5001 is taken.
        if (modified <= since)
            continue;
        files.add(file);
        newest = std::max(newest, modified);
    }
    // Runs for an empty list too, with newest still -1, so the receiver has to check for files
    // before it uses the time.
    if (result)
        result(*this, std::move(files), newest);
    return jobHasFinished;
}
} // namespace qwcore
