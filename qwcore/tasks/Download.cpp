/*
 * Fetches one URL into one file through a loop of attempts on the calling thread, while other
 * threads steer it through atomic flags. Each attempt compares the file's present length with the
 * expected size and then finishes at once, appends the missing rest by a range request, or deletes
 * the file and starts over. A pause and a stop both end a transfer with the stopped outcome; the
 * loop in run tells them apart by pauseRequested and either waits for a resume or leaves. The
 * stream, the outcome and the cookies have no lock, so other threads read the atomics instead, and
 * cookies must be set before a run.
 */
#include "qwcore/tasks/Download.h"

#include "qwcore/core/Utilities.h"
#include "qwcore/http/UrlParts.h"
#include "qwcore/tasks/Nap.h"

#include "platform/Text.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace qwcore::Tasks
{
namespace
{
constexpr std::uint64_t progressLogStep = 10485760; // one "download progressing" line per 10 MiB of file
constexpr std::int64_t downloadTimeoutMs = 20000;

// Callers set errno to 0 before the stream operation, so an old error cannot show through as the
// reason. It must be read before another call can change errno.
std::string lastErrorText() { return errno != 0 ? platform::errnoText(errno) : std::string("unknown error"); }
} // namespace

class Download::Impl
{
public:
    Impl(Download& owner, const Http::ConnectionFactory& connections)
        : connection(connections.create()),
          downloader(*connection),
          owner(&owner)
    {
        downloader.setTimeout(downloadTimeoutMs);
    }

    Http::Outcome run(const std::string& urlText, const juce::File& file, std::uint64_t expected,
                      const std::string& name);
    void pause();
    void resume();
    void stop();

    // Members are initialised in the order of declaration, and downloader is built from
    // *connection, so connection has to stay first.
    std::unique_ptr<Http::HttpInterface> connection;
    Http::SynchronousDownloader downloader;
    std::string logName;
    CookieMap cookies;
    std::string url;
    std::ofstream output;
    juce::File localFile;
    Http::Outcome outcome;
    std::uint64_t expectedSize = 0;
    // Set from the file's length at the start of an attempt and advanced with each piece, so
    // during a transfer it may count bytes still in the stream's buffer.
    std::atomic<std::uint64_t> bytesOnDisk{ 0 };
    // Set back to 0 by run and by resume, so after a pause it counts from the resume.
    std::atomic<std::uint64_t> bytesThisSession{ 0 };
    // Asked for but not yet taken up; the loop turns it into paused once the attempt has ended and
    // the output is closed.
    std::atomic<bool> pauseRequested{ false };
    std::atomic<bool> paused{ false };
    // Makes the loop leave at its next turn. The loop sets it after a stopped attempt, and stop
    // sets it when a pause is pending or in force.
    std::atomic<bool> stopRequested{ false };
    Download* owner;

    // Read by other threads while the worker changes the stream and the outcome.
    std::atomic<bool> outputOpen{ false };
    std::atomic<OutcomeType> outcomeType{ OutcomeType::none };
    // A download loop is there to take up a pause; without one, resume does not wait for it.
    std::atomic<bool> loopRunning{ false };
    // A stop asked for while an attempt was under way, so that an attempt about to begin does not begin.
    std::atomic<bool> stopPending{ false };

private:
    void log(const std::string& text) const { spdlog::info("{} {}", logName, text); }
    void reportProgress() const
    {
        if (owner->onProgress)
            owner->onProgress(bytesOnDisk.load(), bytesThisSession.load());
    }
    void setOutcome(Http::Outcome value)
    {
        // Outcome and atomic type are changed here alone, which keeps the answer of isCompleted in
        // step with the outcome.
        outcome = std::move(value);
        outcomeType = outcome.getType();
    }

    void checkLocalFile();
    void fetchIfNeeded();
    void openAndFetch();
    void fetch();
    Http::Request makeRequest() const;
    void onPiece(Http::Request& request, unsigned long count);
    bool closeOutput();

    void complete(const Http::Outcome& result);
    void stoppedOrPaused();
    void timedOut();
    void failed(const Http::Outcome& result);
};

Http::Outcome Download::Impl::run(const std::string& urlText, const juce::File& file, std::uint64_t expected,
                                  const std::string& name)
{
    url = urlText;
    localFile = file;
    expectedSize = expected;
    logName = name;
    bytesThisSession = 0;
    loopRunning = true;
    // Clears the pause flags on every way out, an exception from a callback included, so that a
    // thread waiting in resume is released.
    struct LoopEnd
    {
        Impl& impl;
        ~LoopEnd()
        {
            impl.closeOutput();          // already closed unless an exception left the loop
            impl.pauseRequested = false; // nothing is left to take it up
            impl.paused = false;
            impl.loopRunning = false;
        }
    } loopEnd{ *this };

    if (owner->onStarted)
        owner->onStarted();

    for (;;)
    {
        setOutcome({});
        while (paused)
            napOneMillisecond();
        // Checked after the wait, because stop sets this flag before it lifts a pause; the loop
        // then leaves without another attempt.
        if (stopRequested)
        {
            closeOutput();
            log("download stopped or paused");
            setOutcome(Http::Outcome::stopped());
            break;
        }
        // The length is read anew in each turn, so the next request starts at what the closed file
        // really holds.
        checkLocalFile();
        fetchIfNeeded();
        // Completion, failure and timeout all end the loop; a timeout is not tried again here.
        if (!outcome.isStopped())
            break;
        if (pauseRequested)
        {
            log("download was paused");
            // paused must be set before pauseRequested is cleared. resume waits for the request to
            // vanish and then clears paused; in the opposite order it could clear paused too
            // early, and the loop would wait for a second resume.
            paused = true;
            pauseRequested = false;
        }
        else
        {
            log("download was stopped");
            stopRequested = true;
        }
    }

    reportProgress();
    if (owner->onFinished)
        owner->onFinished();
    return outcome;
}

void Download::Impl::checkLocalFile()
{
    if (localFile.existsAsFile())
    {
        bytesOnDisk = static_cast<std::uint64_t>(localFile.getSize());
        log("Local file exists with size " + std::to_string(bytesOnDisk.load()));
    }
    else
    {
        bytesOnDisk = 0;
        log("Local file does not exist");
    }
    reportProgress();
}

void Download::Impl::fetchIfNeeded()
{
    // With 1000 bytes expected, a file of 400 is continued from byte 400, one of 1000 completes
    // without a request, and one of 1200 is deleted and fetched from byte 0.
    if (bytesOnDisk < expectedSize)
    {
        log("there is more to download");
        openAndFetch();
    }
    else if (bytesOnDisk == expectedSize)
    {
        // An expected size of 0 needs no transfer, but success must still leave a file behind, so
        // an empty one is created.
        if (!localFile.exists() && expectedSize == 0)
        {
            if (const auto created = localFile.create(); created.failed())
                return failed(Http::Outcome::failure(Http::ErrorNumber::localWrite,
                                                     "Unable to create " + localFile.getFullPathName().toStdString()
                                                         + ": " + created.getErrorMessage().toStdString()));
        }
        log("file already downloaded and file sizes match");
        complete(Http::Outcome::completed(200));
    }
    else
    {
        log("downloaded too much, starting again");
        bytesOnDisk = 0;
        closeOutput();
        // Appending to what could not be removed would corrupt the file.
        if (!localFile.deleteFile())
            return failed(Http::Outcome::failure(Http::ErrorNumber::localWrite,
                                                 "Unable to delete " + localFile.getFullPathName().toStdString()));
        openAndFetch();
    }
}

void Download::Impl::openAndFetch()
{
    if (!output.is_open())
    {
        errno = 0;
        // The stream object is reused by later attempts, so error bits from an earlier one are
        // cleared first.
        output.clear();
        output.open(localFile.getFullPathName().toStdString(), std::ios::binary | std::ios::app);
    }
    outputOpen = output.is_open() && output.good();
    if (!outputOpen)
    {
        // Nothing is fetched that could not be kept.
        const auto reason = lastErrorText();
        output.close();
        return failed(Http::Outcome::failure(Http::ErrorNumber::localWrite,
                                             "Unable to open file output stream - "
                                                 + localFile.getFullPathName().toStdString() + ": " + reason));
    }
    fetch();
}

void Download::Impl::fetch()
{
    log("downloading");
    // A pause or stop that came between two attempts ends this one before it begins.
    if (pauseRequested || stopPending)
        return stoppedOrPaused();
    auto request = makeRequest();
    const auto result =
        downloader.start(request, output, [this, &request](unsigned long count) { onPiece(request, count); });
    switch (result.getType())
    {
    case OutcomeType::completed: return complete(result);
    case OutcomeType::stopped: return stoppedOrPaused();
    case OutcomeType::timeout: return timedOut();
    // Any other type, an unset outcome included, counts as a failure.
    default: return failed(result);
    }
}

Http::Request Download::Impl::makeRequest() const
{
    // An empty path with the query "a=1" becomes "/?a=1". Cookies are looked up by the exact host
    // name and joined in name order, such as "a=1; b=2"; a host without cookies gets no header.
    const auto parts = parseUrl(url);
    auto path = parts.path.empty() ? std::string("/") : parts.path;
    if (!parts.query.empty())
        path += "?" + parts.query;
    auto request = Http::Request::makeGet(Http::Endpoint::fromUrl(parts), path, bytesOnDisk);

    std::string cookieText;
    if (const auto host = cookies.find(parts.host); host != cookies.end())
        for (const auto& [name, value] : host->second)
            cookieText += (cookieText.empty() ? "" : "; ") + name + "=" + value;
    if (!cookieText.empty())
        request.addHeader({ "Cookie", cookieText });
    return request;
}

void Download::Impl::onPiece(Http::Request& request, unsigned long count)
{
    const auto before = bytesOnDisk.load();
    const auto after = before + count;
    // Integer division finds the piece that crosses a step: from 10000000 to 10500000 bytes the
    // quotient goes from 0 to 1 and one line is logged. A piece that crosses several steps still
    // logs one line.
    if (after / progressLogStep > before / progressLogStep)
        log("download progressing (" + formatBytes(after) + ")");
    bytesOnDisk = after;
    // An atomic addition, because resume may set this to 0 from another thread.
    bytesThisSession += count;
    reportProgress();
    // Keeps the request at the first byte not yet received: a start of 400 and a piece of 100 give
    // 500.
    request.setRangeStart(request.getRangeStart() + count);
    // A pause or stop that reached the downloader just before its transfer began is repeated here.
    if (pauseRequested || stopPending)
        downloader.stop();
}

// Returns false if an earlier write, the flush or the close left an error bit. With nothing open
// it returns true, so calling it again does no harm.
bool Download::Impl::closeOutput()
{
    outputOpen = false;
    if (!output.is_open())
        return true;
    errno = 0;
    output.flush();
    output.close();
    return !output.fail();
}

void Download::Impl::complete(const Http::Outcome& result)
{
    // The last buffered bytes reach the disk only here: a file that could not take them is not complete.
    if (!closeOutput())
        return failed(
            Http::Outcome::failure(Http::ErrorNumber::localWrite, "Unable to write the download: " + lastErrorText()));
    const auto status = result.getHttpStatus();
    log("download completed with http status " + (status ? std::to_string(*status) : std::string("unknown")));
    setOutcome(result);
}

void Download::Impl::stoppedOrPaused()
{
    // Closing writes out the buffered bytes before the next attempt measures the file.
    closeOutput();
    log("download stopped or paused");
    setOutcome(Http::Outcome::stopped());
}

void Download::Impl::timedOut()
{
    closeOutput();
    log("download timed out");
    setOutcome(Http::Outcome::timeout());
}

void Download::Impl::failed(const Http::Outcome& result)
{
    closeOutput();
    log("download failed, message=" + result.message);
    setOutcome(result);
}

void Download::Impl::pause()
{
    // exchange returns the old value, so a second pause changes nothing. The flag is set before
    // the downloader is stopped; otherwise the loop could see the stopped outcome first and take
    // the pause for a stop.
    if (paused || pauseRequested.exchange(true))
        return;
    log("pausing download");
    downloader.stop();
}

void Download::Impl::resume()
{
    log("resuming download");
    // Waits until the loop has taken up the pause. It must not be called from one of the run's
    // callbacks while a pause is pending, since the loop it waits for would be its own caller.
    while (pauseRequested && loopRunning)
        napOneMillisecond();
    pauseRequested = false; // a pause that no loop took up
    bytesThisSession = 0;
    paused = false;
}

void Download::Impl::stop()
{
    if (paused || pauseRequested)
    {
        log("stopping while paused, will resume and then stop");
        // Set before resume lifts the pause, so that the released loop finds it and leaves instead
        // of fetching on.
        stopRequested = true;
        resume();
        return;
    }
    log("stopping download");
    stopPending = true;
    downloader.stop();
}

Download::Download(const Http::ConnectionFactory& connections) : impl(std::make_unique<Impl>(*this, connections)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
Download::~Download() = default;

Http::Outcome Download::download(const std::string& url, const juce::File& localFile, std::uint64_t expectedSize,
                                 const std::string& logName)
{
    return impl->run(url, localFile, expectedSize, logName);
}

void Download::setCookies(CookieMap cookies) { impl->cookies = std::move(cookies); }

void Download::pause() { impl->pause(); }

void Download::resume() { impl->resume(); }

void Download::stop() { impl->stop(); }

std::uint64_t Download::getBytesThisSession() const { return impl->bytesThisSession; }

std::uint64_t Download::getBytesOnDisk() const { return impl->bytesOnDisk; }

bool Download::isOutputOpen() const { return impl->outputOpen; }

bool Download::isPaused() const { return impl->paused; }

bool Download::isCompleted() const { return impl->outcomeType == OutcomeType::completed; }

Http::SynchronousDownloader& Download::getDownloader() { return impl->downloader; }
} // namespace qwcore::Tasks
