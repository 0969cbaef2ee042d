/*
 * Posts a zip file through the libcurl connector instead of the base class's web input stream.
 * runJob copies the proxy settings, builds the address and headers, sends the file and, on a 200,
 * calls the success function, which in turn runs the done function. The base class's failure
 * function is not called here: a failed upload is logged and the job just finishes.
 */
#include "qwcore/api/logservice/FileUploadJob.h"

#include "qwcore/api/logservice/LogServiceAddresses.h"
#include "qwcore/core/AppData.h"

#include "vacore/Log.h"

namespace qwcore
{
namespace
{
constexpr int connectTimeoutSeconds = 1000;
}

FileUploadJob::FileUploadJob(VACore::Filesystem::Path zipFile, juce::String token, const AppData& settingsObject,
                             DoneFunction onDone, std::optional<juce::URL> requestUrl)
    : RequestJob(
        "FileUploadJob",
        requestUrl ? *requestUrl : LogService::logBaseUrl(settingsObject.useStagingServer()).getChildURL("logs"), 1),
      zip(std::move(zipFile)),
      accessToken(std::move(token)),
      settings(settingsObject),
      staging(settingsObject.useStagingServer()),
      done(std::move(onDone))
{
    success = [this](const juce::String&, int) {
        if (done)
            done();
    };
}

FileUploadJob::~FileUploadJob() = default;

// toString(false) leaves out the URL's parameters, so the file name is appended to the bare
// address: "logs" with a.zip becomes "logs/a.zip".
juce::URL FileUploadJob::getRequestUrl() { return juce::URL(url.toString(false)).getChildURL(zip.getFileName()); }

// The one source of the headers: runJob passes the map to the connector, and getExtraHeaders turns
// the same map into header lines.
Http::HeaderMap FileUploadJob::buildHeaders() const
{
    return { { "X-Veltrane-Client-Id", LogService::clientId(staging).toStdString() },
             { "Authorization", "Bearer " + accessToken.toStdString() },
             { "Content-Type", "multipart/form-data" } };
}

juce::String FileUploadJob::getExtraHeaders()
{
    juce::String lines;
    for (const auto& [name, value] : buildHeaders()) // the map keeps them in name order
        lines << juce::String(name) << ": " << juce::String::fromUTF8(value.c_str()) << "\r\n";
    return lines;
}

juce::ThreadPoolJob::JobStatus FileUploadJob::runJob()
{
    // The proxy settings are copied under the lock, which is released before the transfer starts,
    // so a slow upload does not keep other users of the settings waiting.
    Http::ProxySettings proxy;
    {
        auto guard = settings.lock();
        proxy = settings.proxySettings;
    }
    connector = std::make_unique<Http::CURLConnector<FileUploadJob>>(
        this, getRequestUrl().toString(false).toStdString(), std::move(proxy), buildHeaders());
    // Both conditions are needed: the transfer itself must succeed, and the service must answer
    // 200. Otherwise done does not run, and whoever waits for it sees no completed upload.
    if (connector->postFile(zip.text(), connectTimeoutSeconds) && connector->getResponseCode() == 200)
    {
        success(connector->getResponseText(), 200);
        return jobHasFinished;
    }
    spdlog::error("{}", connector->getResponseCode());
    spdlog::error("{}", connector->getResponseText());
    return jobHasFinished;
}
} // namespace qwcore
