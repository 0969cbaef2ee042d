/*
 * Fetches the parts of one library file and checks them, with two workers that share the part
 * table. start launches both: downloadLoop takes a part that is not yet downloaded, gets its
 * address and bytes and marks it downloaded; verifyLoop takes it from there and either marks it
 * verified or removes its file and resets it, which hands it back to downloadLoop. Both end once
 * every part is verified or stopped is set. pause, resume and stop act on the running transfer
 * through downloadMutex and on the loops through atomic flags. Parts must be added before start.
 */
#include "qwcore/tasks/DownloadParts.h"

#include "qwcore/tasks/Nap.h"
#include "qwcore/tasks/RegularFile.h"

#include "platform/Text.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace qwcore::Tasks
{
namespace
{
constexpr auto waitAfterFailure = std::chrono::seconds(5);

void logPart(std::uint64_t id, const std::string& text) { spdlog::info("part {}: {}", id, text); }

// Blanks are the only characters of an object key that are encoded in its address.
std::string keyInAddress(std::string key)
{
    // The search goes on behind the three characters just put in: "a b c" becomes "a%20b c" at
    // index 1, the search resumes at index 4 and finds the second blank at index 5.
    for (std::size_t at = key.find(' '); at != std::string::npos; at = key.find(' ', at + 3))
        key.replace(at, 1, "%20");
    return key;
}

// An outcome that carries no HTTP status passes as well, so only a status that is present and is
// neither 200 nor 206 counts as a refusal.
bool isWholeOrRangeAnswer(const Http::Outcome& outcome)
{
    const auto status = outcome.getHttpStatus();
    return !status || *status == 200 || *status == 206;
}

bool downloadDriveIsFull(const VACore::Filesystem::Path& target)
{
    // The folder is asked, since the part's own file need not exist. When the query itself fails
    // the drive counts as not full, so the caller goes on to its other checks.
    std::error_code error;
    const auto space = std::filesystem::space(target.fsPath().parent_path(), error);
    return !error && space.available == 0;
}

// Also false for a file that does not exist, so callers that mean "present but read-only" must
// test for presence first.
bool isWritableFile(const VACore::Filesystem::Path& path) { return ::access(path.fsPath().c_str(), W_OK) == 0; }

// Why the part's folder can take no download any more (gone with its drive, read-only, failing writes), or
// nothing when the failure lay elsewhere: no wait and no new attempt changes such a folder.
std::optional<std::string> unusableDownloadFolder(const Http::Outcome& outcome, const VACore::Filesystem::Path& target)
{
    // Only a failed local write can point at the folder; network and server failures are left to
    // the retry.
    if (outcome.getErrorCode() != Http::ErrorNumber::localWrite)
        return std::nullopt;
    const auto folder = target.fsPath().parent_path();
    // The folder still accepts writes by its permissions, yet the write failed, so the transfer's
    // own message is the best reason there is.
    if (::access(folder.c_str(), W_OK) == 0)
        return "unable to write to the download folder: " + outcome.message;
    // Copied at once, because the string building below may make calls that change errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return "download folder is gone: " + folder.string();
    if (error == EROFS || error == EACCES || error == EPERM)
        return "download folder is not writable: " + folder.string();
    return "download folder cannot be used: " + folder.string() + ": " + platform::errnoText(error);
}
} // namespace

DownloadParts::DownloadParts(Api::ClientInterface& client, const Http::ConnectionFactory& factory, int cdnSetting)
    : api(client),
      connections(factory),
      cdn(cdnSetting)
{}

DownloadParts::~DownloadParts() = default;

void DownloadParts::add(const Part& part) { add(std::vector<Part>{ part }); }

void DownloadParts::add(const std::vector<Part>& more)
{
    // The workers decide that they are finished by looking at the whole table, so the set of parts
    // has to be fixed before they run.
    if (started)
    {
        const std::string text = "DownloadParts::add was called after starting download";
        spdlog::error(text);
        throw std::runtime_error(text);
    }
    parts.add(more);
}

void DownloadParts::setCookies(Download::CookieMap newCookies) { cookies = std::move(newCookies); }

void DownloadParts::setCloudFrontHost(std::string host) { cloudFrontHost = std::move(host); }

TaskOutcome DownloadParts::start(std::uint64_t mapId)
{
    // stopped is left as it is: a stop that came before the start ends it at once.
    started = true;
    downloadMapId = mapId;
    if (onStarted)
        onStarted(mapId);

    // Each worker waits for the other, so neither may be deferred into the other's wait.
    auto downloading = std::async(std::launch::async, [this] { return downloadLoop(); });
    std::future<TaskOutcome> verifying;
    try
    {
        verifying = std::async(std::launch::async, [this] { return verifyLoop(); });
    }
    catch (...)
    {
        // Without the stop the download loop would wait forever for parts to be verified, as there
        // is no verify worker, and the wait below would not return.
        stop();
        downloading.wait();
        throw;
    }

    downloading.wait();
    // The verify worker's error goes first: it stops the download loop, which then reports just
    // "stopped" and would hide the failure.
    if (verifying.get() == TaskOutcome::error)
        return TaskOutcome::error;
    const auto result = downloading.get();
    started = false;
    if (onDownloadProgress)
        onDownloadProgress(parts.sumBytesDownloaded(), bytesTransferred);
    if (onFinished)
        onFinished();
    return result;
}

// Runs on the download worker. It ends when all parts are verified, not when all are downloaded,
// because a part that fails its check comes back to be fetched again.
TaskOutcome DownloadParts::downloadLoop()
{
    try
    {
        bytesTransferred = 0;
        while (!stopped)
        {
            if (parts.allVerified())
                break;
            blockWhilePaused();
            // Checked again because stop also releases a pause; without this a stopped run would
            // begin one more part.
            if (stopped)
                return TaskOutcome::stopped;
            const auto next = parts.nextToDownload();
            if (!next)
            {
                napOneMillisecond(); // the verify thread may still send a part back
                continue;
            }
            const auto outcome = downloadPart(*next);
            switch (outcome.getType())
            {
            case OutcomeType::completed:
                logPart(next->id, "download succeeded");
                parts.setDownloaded(next->id, true);
                break;
            case OutcomeType::stopped:
                logPart(next->id, "download was stopped");
                // Ends both loops, as the verify loop watches the same flag; the return below then
                // yields "stopped".
                stopped = true;
                break;
            case OutcomeType::timeout: waitAfter(*next, "download timed out"); break;
            default:
                // Trying again cannot help while the drive is full or its folder takes no writes: the run ends,
                // the reason in the log.
                if (downloadDriveIsFull(next->target))
                {
                    logPart(next->id, "ran out of space on download drive");
                    // Ends the verify loop too. That loop reports "completed" on a stop, so the
                    // error returned here becomes the result of start.
                    stop();
                    return TaskOutcome::error;
                }
                if (const auto reason = unusableDownloadFolder(outcome, next->target))
                {
                    logPart(next->id, *reason);
                    stop();
                    return TaskOutcome::error;
                }
                waitAfter(*next, "download failed");
                break;
            }
        }
        // Holds the result back while a pause lasts, even when no work is left; a stop clears the
        // pause and lets it through.
        blockWhilePaused();
        return stopped ? TaskOutcome::stopped : TaskOutcome::completed;
    }
    catch (const std::exception& error)
    {
        spdlog::error("download thread crashed: {}", error.what());
        stopped = true;
        return TaskOutcome::error;
    }
}

void DownloadParts::waitAfter(const Part& part, const std::string& what)
{
    logPart(part.id, what + ", waiting 5 seconds");
    // Visible through isWaiting for as long as the sleep lasts. The sleep is not interrupted: a
    // stop that comes meanwhile ends the loop once the 5 seconds are over.
    waiting = true;
    std::this_thread::sleep_for(waitAfterFailure);
    waiting = false;
    logPart(part.id, "finished waiting");
}

// Picks the source for one part and returns the outcome that downloadLoop acts on. A CloudFront
// transfer goes through checkCloudFrontDownload, so the outcome may already be that of a repeat
// from S3.
Http::Outcome DownloadParts::downloadPart(const Part& part)
{
    logPart(part.id, "downloading " + part.target.text());
    Http::Outcome outcome;
    if (cdn == cloudFront)
    {
        logPart(part.id, "configured to use CloudFront endpoints");
        std::string url;
        if (!cloudFrontHost.empty())
        {
            logPart(part.id, "using cookie auth for CloudFront URL");
            url = "https://" + cloudFrontHost + "/" + keyInAddress(part.key);
        }
        else
        {
            logPart(part.id, "requesting CloudFront URL from API");
            // A failure to get the address is returned as it is, without trying S3; downloadLoop
            // waits and then starts this part afresh.
            auto requested = requestPartUrl(part, cloudFrontSource);
            if (!requested.outcome.isCompleted())
            {
                logPart(part.id, "failed to get CloudFront URL");
                return requested.outcome;
            }
            url = std::move(requested.url);
        }
        logPart(part.id, "downloading from CloudFront");
        outcome = checkCloudFrontDownload(downloadFromUrl(part, url), part);
    }
    else
    {
        logPart(part.id, "configured to use S3 endpoints");
        outcome = downloadFromS3(part);
    }

    // Taking a refusal for the part would have it checked, removed and asked for again at once, without end.
    if (outcome.isCompleted() && !isWholeOrRangeAnswer(outcome))
    {
        const auto text = "HTTP status " + std::to_string(*outcome.getHttpStatus());
        logPart(part.id, "download answered with " + text);
        // As a transport failure it reaches the default case in downloadLoop, which leads to the 5
        // second wait unless the drive is full.
        return Http::Outcome::failure(Http::ErrorNumber::transport, text);
    }
    return outcome;
}

Http::Outcome DownloadParts::downloadFromS3(const Part& part)
{
    logPart(part.id, "requesting S3 URL");
    const auto requested = requestPartUrl(part, s3Source);
    if (!requested.outcome.isCompleted())
    {
        logPart(part.id, "failed to get S3 URL");
        return requested.outcome;
    }
    logPart(part.id, "downloading from S3");
    return downloadFromUrl(part, requested.url);
}

// Succeeds only with a completed request, a reply that reports success and an address that is not
// empty. A request that did not complete keeps its outcome, so a stop or timeout is still seen as
// such by downloadLoop.
PartUrlResult DownloadParts::requestPartUrl(const Part& part, std::int32_t contentSource)
{
    const auto reply = api.getLibraryFilePartUrl(downloadMapId, part.id, contentSource);
    const auto& outcome = reply.getOutcome();
    if (!outcome.isCompleted())
    {
        logPart(part.id, "failed to get part URL, api request " + toString(outcome.getType()));
        return { outcome, {} };
    }
    if (!reply.isSuccess())
    {
        logPart(part.id, "failed to get part URL, " + reply.getErrorMessage());
        return { Http::Outcome::failure(0, reply.getErrorMessage()), {} };
    }
    if (reply.getUrl().empty())
    {
        logPart(part.id, "failed to get part URL, the reply has no address");
        return { Http::Outcome::failure(0, "no part address"), {} };
    }
    return { outcome, reply.getUrl() };
}

// Runs one transfer. The Download object is made and registered under downloadMutex but runs
// outside it, so that pause, resume and stop can reach it meanwhile.
Http::Outcome DownloadParts::downloadFromUrl(const Part& part, const std::string& url)
{
    Download* running = nullptr;
    {
        std::lock_guard guard(downloadMutex);
        download.reset();
        // stop sets the flag under the same mutex: either it came earlier and is seen here, or it
        // comes later and finds the registered download to stop.
        if (stopped)
        {
            logPart(part.id,
                    "download was stopped after the Api request completed but before the actual download started");
            return Http::Outcome::stopped();
        }
        download = std::make_unique<Download>(connections);
        downloadingPartId = part.id;
        const auto id = part.id;
        // bytesTransferred holds the finished transfers only, since this one's bytes are added
        // after it ends, so the sum counts nothing twice. The id is captured by value because the
        // callback outlives this block.
        download->onProgress = [this, id](std::uint64_t bytesOnDisk, std::uint64_t bytesThisSession) {
            parts.setBytesDownloaded(id, bytesOnDisk);
            if (onDownloadProgress)
                onDownloadProgress(parts.sumBytesDownloaded(), bytesThisSession + bytesTransferred);
        };
        // A pause that came while the address was asked for holds this download too.
        if (paused)
            download->pause();
        // The pointer stays valid without the lock, because only this worker replaces or resets
        // the download.
        running = download.get();
    }

    running->setCookies(cookies);
    const auto outcome = running->download(url, part.target, part.size, "part " + std::to_string(part.id) + ":");
    logPart(part.id, "finished downloading");
    std::uint64_t written = 0;
    {
        // The sum and the id change under one lock, so getBytesTransferred sees the bytes either
        // in the running download or in the sum. With 100 bytes from before and 40 from this
        // transfer it gives 140 on both sides of this block.
        std::lock_guard guard(downloadMutex);
        written = running->getBytesThisSession();
        bytesTransferred += written;
        downloadingPartId = 0;
    }

    // A transport that keeps the body of a refusal has appended it to the part; the next attempt resumes
    // from the part's length, so those bytes are cut off again.
    if (outcome.isCompleted() && !isWholeOrRangeAnswer(outcome) && written > 0)
        if (const auto length = regularFileLength(part.target))
        {
            std::error_code error;
            // With 1000 bytes of the part on disk and a refusal body of 300, the length is 1300
            // and the file is cut back to 1000. The min keeps the subtraction from wrapping below
            // zero when the file is shorter than the count.
            std::filesystem::resize_file(part.target.fsPath(), *length - std::min(*length, written), error);
        }
    return outcome;
}

// Sorts a CloudFront outcome into causes that lead to a repeat from S3 and the rest, which is
// returned unchanged. The first match names the cause in the log.
Http::Outcome DownloadParts::checkCloudFrontDownload(const Http::Outcome& outcome, const Part& part)
{
    const auto length = regularFileLength(part.target);
    std::string cause;
    if (outcome.getHttpStatus() == 403)
        cause = "403";
    else if (outcome.getErrorCode() == Http::ErrorNumber::lengthMismatch)
        cause = "Short read";
    else if (outcome.isTimedOut())
        cause = "Download time out";
    else if (length == 0u && part.size != 0)
    {
        std::uint64_t thisSession = 0;
        {
            std::lock_guard guard(downloadMutex);
            // The finished download stays in place until the next transfer begins, so its byte
            // count can still be read here.
            thisSession = download ? download->getBytesThisSession() : 0;
        }
        cause = "Downloaded file has size 0 bytes - Downloaded " + std::to_string(thisSession);
        removeRegularFile(part.target);
    }
    else if (length && !isWritableFile(part.target))
        cause = "Unable to write to download location - no write access";
    else if (outcome.isError())
        cause = "Unknown error '" + outcome.message + "'";
    else
        return outcome;

    logPart(part.id, cause + " detected, falling back to S3");
    // getCdn reports S3 while the fallback runs. The setting is put back afterwards, so the next
    // part tries CloudFront first again.
    cdn = s3;
    const auto fromS3 = downloadFromS3(part);
    cdn = cloudFront;
    return fromS3;
}

// Runs on the verify worker. A stop makes it return "completed", which leaves it to the download
// loop to say how the run ended; only an exception yields an error.
TaskOutcome DownloadParts::verifyLoop()
{
    try
    {
        while (!stopped)
        {
            if (parts.allVerified())
                break;
            blockWhilePaused();
            if (stopped)
                return TaskOutcome::completed;
            const auto next = parts.nextToVerify();
            if (!next)
            {
                napOneMillisecond();
                continue;
            }
            logPart(next->id, "verifying");
            if (verifyPart(*next))
            {
                logPart(next->id, "verifying complete ");
                parts.setVerified(next->id, true);
                continue;
            }
            logPart(next->id, "verifying failed, removing and starting again");
            if (downloadDriveIsFull(next->target))
            {
                logPart(next->id, "ran out of space on download drive");
                // Caught below, where the stop ends the download loop as well. The part's file is
                // left in place in this case.
                throw std::runtime_error("ran out of space on download drive");
            }
            // The file goes before the reset: once reset, the download worker may pick the part
            // up, and a later removal could hit the file it is writing.
            removeRegularFile(next->target);
            parts.reset(next->id);
        }
        blockWhilePaused();
        return TaskOutcome::completed;
    }
    catch (const std::exception& error)
    {
        spdlog::error("verify thread ended: {}", error.what());
        stop();
        return TaskOutcome::error;
    }
}

bool DownloadParts::verifyPart(const Part& part)
{
    const auto length = regularFileLength(part.target);
    logPart(part.id, "expect filesize " + std::to_string(part.size));
    logPart(part.id, "actual filesize " + std::to_string(length.value_or(0)));
    // A missing file has no length and so differs from any size, even 0. The cheap length test
    // also spares reading a file that cannot match.
    if (length != part.size)
        return false;

    Checksum* checksum = nullptr;
    {
        std::lock_guard guard(checksumMutex);
        checksummer = std::make_unique<Checksum>();
        verifyingPartId = part.id;
        const auto id = part.id;
        checksummer->onProgress = [this, id](std::uint64_t bytesProcessed) {
            parts.setBytesVerified(id, bytesProcessed);
            if (onVerifyProgress)
                onVerifyProgress(parts.sumBytesVerified());
        };
        // The digest is computed outside the lock through this pointer; only this worker replaces
        // or resets the object.
        checksum = checksummer.get();
    }

    std::ifstream in(part.target.fsPath(), std::ios::binary);
    checksum->calculate(in);
    const auto actual = checksum->getChecksum();
    logPart(part.id, "expect checksum " + part.checksum);
    logPart(part.id, "actual checksum " + actual);

    {
        std::lock_guard guard(checksumMutex);
        checksummer.reset();
        verifyingPartId = 0;
    }
    // Compared as plain text, so both digests need the same letter case.
    return actual == part.checksum;
}

void DownloadParts::pause()
{
    // Set first, so that a single download made from now on starts paused.
    paused = true;
    std::lock_guard guard(downloadMutex);
    // The object outlives its transfer, so a part id other than 0 is what tells that one is
    // running. A check under way is not held; the verify loop pauses before its next part.
    if (download && downloadingPartId != 0)
        download->pause();
}

void DownloadParts::resume()
{
    paused = false;
    std::lock_guard guard(downloadMutex);
    // The count of transferred bytes starts over at each resume, while the count of bytes on disk
    // in the part table is kept.
    bytesTransferred = 0;
    if (download && downloadingPartId != 0)
        download->resume();
}

void DownloadParts::stop()
{
    std::lock_guard guard(downloadMutex);
    // Set before the pause is cleared, so that a worker released from blockWhilePaused already
    // finds the stop.
    stopped = true;
    paused = false;
    if (download && downloadingPartId != 0)
        download->stop();
}

std::uint64_t DownloadParts::getBytesTransferred() const
{
    std::lock_guard guard(downloadMutex);
    return bytesTransferred + (download && downloadingPartId != 0 ? download->getBytesThisSession() : 0);
}

// Polls the flag about once a millisecond, so it returns soon after resume or stop clears it.
void DownloadParts::blockWhilePaused() const
{
    while (paused)
        napOneMillisecond();
}
} // namespace qwcore::Tasks
