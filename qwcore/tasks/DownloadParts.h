#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/http/Outcome.h"
#include "qwcore/tasks/Checksum.h"
#include "qwcore/tasks/Download.h"
#include "qwcore/tasks/PartStatusMap.h"
#include "qwcore/tasks/TaskOutcome.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qwcore::Tasks
{
// A part address asked of the store: the request's outcome, and the address when it succeeded.
struct PartUrlResult
{
    Http::Outcome outcome;
    std::string url;
};

// Fetches and checks the missing parts of one library file: a download thread fetches one part at a time by
// ascending id, a verify thread checks each fetched part's length and MD5 digest and sends a bad one back.
// Parts come from CloudFront (an address built from the host name, or one the store gives) or from S3 (an
// address the store gives); a CloudFront transfer that fails in a known way is repeated from S3 at once.
// Other failures, an answer other than 200 or 206 among them, are tried again after a 5 s wait until the
// transfer is stopped. One object runs one transfer.
class DownloadParts
{
public:
    static constexpr int s3 = 1;
    static constexpr int cloudFront = 2;
    // The content sources the store is told when it is asked for a part's address.
    static constexpr std::int32_t cloudFrontSource = 10;
    static constexpr std::int32_t s3Source = 20;

    // cdn: 1 S3, 2 CloudFront.
    DownloadParts(Api::ClientInterface& api, const Http::ConnectionFactory& connections, int cdn);
    ~DownloadParts();
    DownloadParts(const DownloadParts&) = delete;
    DownloadParts& operator=(const DownloadParts&) = delete;

    // Each may be empty; they run on the worker threads. onDownloadProgress gets (bytes of all parts on
    // disk, bytes transferred since start or the last resume); onVerifyProgress the bytes of all parts
    // checked so far.
    std::function<void(std::uint64_t)> onStarted;
    std::function<void(std::uint64_t, std::uint64_t)> onDownloadProgress;
    std::function<void(std::uint64_t)> onVerifyProgress;
    std::function<void()> onFinished;

    // A part with an id already present replaces it. Throws std::runtime_error once start has begun.
    void add(const Part& part);
    void add(const std::vector<Part>& parts);
    void setCookies(Download::CookieMap cookies);
    // Empty: the store is asked for each part's address.
    void setCloudFrontHost(std::string host);

    // Completed, stopped or error (the download drive ran full, or the download thread failed); blocks
    // until both workers have ended. A pause or stop that came before the call is kept.
    TaskOutcome start(std::uint64_t downloadMapId);

    void pause();
    void resume();
    void stop();

    std::uint64_t getBytesTransferred() const;
    std::uint64_t getBytesDownloaded() const { return parts.sumBytesDownloaded(); }
    std::uint64_t getBytesVerified() const { return parts.sumBytesVerified(); }
    int getCdn() const { return cdn; }
    bool isStopped() const { return stopped; }
    bool isWaiting() const { return waiting; }
    bool isComplete() const { return parts.allVerified(); }
    void blockWhilePaused() const;

private:
    TaskOutcome downloadLoop();
    TaskOutcome verifyLoop();
    Http::Outcome downloadPart(const Part& part);
    Http::Outcome downloadFromS3(const Part& part);
    PartUrlResult requestPartUrl(const Part& part, std::int32_t contentSource);
    Http::Outcome downloadFromUrl(const Part& part, const std::string& url);
    Http::Outcome checkCloudFrontDownload(const Http::Outcome& outcome, const Part& part);
    void waitAfter(const Part& part, const std::string& what);
    bool verifyPart(const Part& part);

    Api::ClientInterface& api;
    const Http::ConnectionFactory& connections;
    std::atomic<int> cdn;
    Download::CookieMap cookies;
    std::string cloudFrontHost;
    std::unique_ptr<Download> download;
    mutable std::mutex downloadMutex;
    std::unique_ptr<Checksum> checksummer;
    std::mutex checksumMutex;
    PartStatusMap parts;
    std::uint64_t downloadMapId = 0;
    std::atomic<bool> paused{ false }, started{ false }, stopped{ false }, waiting{ false };
    std::atomic<std::uint64_t> verifyingPartId{ 0 };
    std::atomic<std::uint64_t> downloadingPartId{ 0 };
    std::atomic<std::uint64_t> bytesTransferred{ 0 };
};
} // namespace qwcore::Tasks
