/*
 * Builds a zip from a list of files on a pool thread: it clears the old archive, makes sure the
 * folder exists, writes, then lets the callback turn the outcome into the job's status.
 */
#include "qwcore/api/logservice/ZipJob.h"

#include "qwcore/tasks/WriteArchive.h"

namespace qwcore
{
ZipJob::ZipJob(juce::Array<VACore::Filesystem::Path> fileList, VACore::Filesystem::Path zipFile,
               ResultFunction onResult)
    : juce::ThreadPoolJob("ZipJob"),
      files(std::move(fileList)),
      zip(std::move(zipFile)),
      result(std::move(onResult))
{}

juce::ThreadPoolJob::JobStatus ZipJob::runJob()
{
    if (zip.existsAsFile())
        zip.deleteFile();
    if (!zip.getParentDirectory().isDirectory())
        zip.getParentDirectory()->createDirectory();

    // Declared outside the block so that the error text outlives the writer.
    juce::String error;
    {
        // The archive is complete only once the writer is gone.
        VACore::Zip::WriteArchive writer(zip);
        for (const auto& file : files)
            writer.add(file, {});
        const auto written = writer.write();
        if (written.failed())
            error = written.getErrorMessage();
    }
    // Without a callback the job just finishes, whether or not writing failed.
    return result ? result(*this, error, zip) : jobHasFinished;
}
} // namespace qwcore
