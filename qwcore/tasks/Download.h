#pragma once

#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/http/Outcome.h"
#include "qwcore/http/SynchronousDownloader.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qwcore::Tasks
{
// Fetches one URL into one local file, resuming from the file's length before every attempt (a range
// request, appended to the file). Pause, resume and stop come from other threads while download runs.
class Download
{
public:
    // Host name -> (cookie name -> cookie value).
    using CookieMap = std::map<std::string, std::map<std::string, std::string>>;

    explicit Download(const Http::ConnectionFactory& connections);
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // Blocks until the file is complete, the transfer has failed or timed out, or a stop ended it. An HTTP
    // status that is not a success still completes; the caller judges it. A file that cannot be opened,
    // written or flushed to the end ends the call as an error.
    Http::Outcome download(const std::string& url, const juce::File& localFile, std::uint64_t expectedSize,
                           const std::string& logName);

    // The cookies of the URL's host go out as one "Cookie" header.
    void setCookies(CookieMap cookies);

    void pause();
    // Returns at once when no download loop is there to take up a pause.
    void resume();
    void stop();

    std::uint64_t getBytesThisSession() const;
    std::uint64_t getBytesOnDisk() const;
    bool isOutputOpen() const;
    bool isPaused() const;
    bool isCompleted() const;
    Http::SynchronousDownloader& getDownloader();

    // Set by the owner before download; each may be empty. onProgress gets (bytes on disk, bytes this session).
    std::function<void()> onStarted;
    std::function<void(std::uint64_t, std::uint64_t)> onProgress;
    std::function<void()> onFinished;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace qwcore::Tasks
