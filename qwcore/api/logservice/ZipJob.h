#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace qwcore
{
// Zips files into one archive, each at the top under its own name; an existing archive is replaced.
class ZipJob : public juce::ThreadPoolJob
{
public:
    // Gets the writer's error text (empty on success) and the zip; its return is the job's status.
    using ResultFunction = std::function<JobStatus(ZipJob& job, juce::String error, VACore::Filesystem::Path zip)>;

    ZipJob(juce::Array<VACore::Filesystem::Path> files, VACore::Filesystem::Path zip, ResultFunction onResult);
    JobStatus runJob() override;

private:
    juce::Array<VACore::Filesystem::Path> files;
    VACore::Filesystem::Path zip;
    ResultFunction result;
};
} // namespace qwcore
