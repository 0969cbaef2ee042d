#pragma once

#include "qwcore/api/logservice/RequestJob.h"
#include "qwcore/http/CURLConnector.h"
#include "vacore/Filesystem/Path.h"

#include <functional>
#include <memory>
#include <optional>

namespace qwcore
{
class AppData;

// Uploads one zip of log files to the log service: the zip's bytes are the POST body, sent through the
// libcurl connector. Only a 200 counts; then the done function runs.
class FileUploadJob : public RequestJob
{
public:
    using DoneFunction = std::function<void()>;

    // Without a URL the log service of the settings' environment takes the upload.
    FileUploadJob(VACore::Filesystem::Path zip, juce::String accessToken, const AppData& settings, DoneFunction onDone,
                  std::optional<juce::URL> url = std::nullopt);
    ~FileUploadJob() override;

    JobStatus runJob() override;
    // The service address with the zip's file name as the last path segment.
    juce::URL getRequestUrl() override;
    juce::String getExtraHeaders() override;
    Http::HeaderMap buildHeaders() const;

private:
    VACore::Filesystem::Path zip;
    juce::String accessToken;
    const AppData& settings;
    bool staging;
    DoneFunction done;
    std::unique_ptr<Http::CURLConnector<FileUploadJob>> connector;
};
} // namespace qwcore
