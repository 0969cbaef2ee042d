/*
 * Downloads a resource into an output stream, blocking the caller, by one of three transports.
 * start() picks curl, juce or the own client from the proxy settings; a curl or juce attempt that
 * returns fallBack is followed by the own client, while done means its outcome is final. Received
 * bytes go through write(), which records a local failure in writeFailure so that it is not
 * mistaken for a network error. stop() may come from another thread, and reaches the transports
 * through stopRequested, the connector's hook and http.stop().
 */
#include "qwcore/http/SynchronousDownloader.h"

#include "platform/Text.h"

#include <juce_core/juce_core.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qwcore::Http
{
namespace
{
constexpr std::size_t juceBlockSize = 32768;

bool isBodyStatus(std::int64_t status) { return status == 200 || status == 206; }

void logFallback() { spdlog::info("falling back to older request system"); }
} // namespace

SynchronousDownloader::SynchronousDownloader(HttpInterface& connection) : http(connection), proxy(connection.proxy) {}

Outcome SynchronousDownloader::start(const Request& request, std::ostream& out, Progress progressFunction)
{
    // Cleared at the start, so only a stop() made from here on ends this download.
    stopRequested = false;
    progress = std::move(progressFunction);
    writeFailure.reset();

    Outcome outcome;
    // A proxy address forces curl whatever downloader says. Without one, 0 and 1 choose curl, 2
    // chooses juce, and other values such as 3 go straight to the own client.
    if (!proxy.address.empty() || proxy.downloader == 0 || proxy.downloader == 1)
    {
        if (viaCurl(request, out, outcome) == PathResult::done)
            return outcome;
    }
    else if (proxy.downloader == 2)
    {
        if (viaJuce(request, out, outcome) == PathResult::done)
            return outcome;
    }
    return viaOwnClient(request, out);
}

SynchronousDownloader::PathResult SynchronousDownloader::viaCurl(const Request& request, std::ostream& out,
                                                                 Outcome& outcome)
{
    try
    {
        HeaderMap headers;
        for (const auto& header : request.getHeaders())
            headers.emplace(header.name, header.value); // the first value of a repeated name wins

        auto fresh = std::make_unique<Connector>(this, toUrl(request.getEndpoint(), request.getPath()), proxy, headers);
        fresh->state.ownerData = &out;
        fresh->writeHook = &SynchronousDownloader::writePiece;
        Connector* running = nullptr;
        {
            // stop() uses the connector under the same mutex, so it sees either the old one or the
            // new one fully set up. The transfer itself runs outside the lock, or stop() would
            // have to wait for its end.
            std::lock_guard guard(connectorMutex);
            connector = std::move(fresh);
            running = connector.get();
            // A stop that came before this connector existed still ends the download.
            if (stopRequested)
            {
                running->stopped = true;
                running->writeHook = &SynchronousDownloader::refusePiece;
            }
        }

        const bool succeeded = running->download(static_cast<std::int64_t>(request.getRangeStart()));
        // Checked before the transfer's own result, because a stop or a failed write makes the
        // hook return 0, which curl reports as an error of its own.
        if (running->stopped)
        {
            outcome = Outcome::stopped();
            return PathResult::done;
        }
        if (writeFailure)
        {
            outcome = writeFailureOutcome();
            return PathResult::done;
        }
        const auto total = running->state.downloadTotal;
        const auto contentLength = running->state.contentLength;
        if (succeeded && total == contentLength)
        {
            outcome = Outcome::completed(static_cast<StatusCode>(running->getResponseCode()));
            return PathResult::done;
        }
        if (!succeeded)
        {
            curlErrorRecord = std::make_pair(running->getErrorCode(), running->getErrorText());
            // A failed transfer goes to the own client only if the two counts agree; if they
            // differ, it ends as a length mismatch, like a transfer that succeeded with differing
            // counts.
            if (total == contentLength)
            {
                logFallback();
                return PathResult::fallBack;
            }
        }
        spdlog::error("content length does not match bytes transferred");
        spdlog::error("content legnth:    {}", contentLength);
        spdlog::error("bytes transferred: {}", total);
        outcome = Outcome::failure(ErrorNumber::lengthMismatch, "");
        return PathResult::done;
    }
    catch (const Curl::EasyException& e)
    {
        spdlog::error("Error setting up CURL Downloader");
        curlErrorRecord = std::make_pair(static_cast<std::int32_t>(e.getCode()), std::string(e.what()));
        logFallback();
        return PathResult::fallBack;
    }
}

// libcurl compares the returned count with the size it offered: the full size continues the
// transfer, 0 aborts it.
std::size_t SynchronousDownloader::writePiece(SynchronousDownloader* self, const char* data, std::size_t size)
{
    // Runs inside the connector's transfer, on the thread that started it: the connector stays in place.
    auto& running = *self->connector;
    if (!isBodyStatus(running.getResponseCode()))
        return 0; // an error page never reaches the file; libcurl ends the transfer
    if (!self->write(*static_cast<std::ostream*>(running.state.ownerData), data, size))
        return 0;
    self->progress(size);
    return size;
}

// Put in place of writePiece by a stop, so that the next piece to arrive aborts the transfer.
std::size_t SynchronousDownloader::refusePiece(SynchronousDownloader*, const char*, std::size_t) { return 0; }

SynchronousDownloader::PathResult SynchronousDownloader::viaJuce(const Request& request, std::ostream& out,
                                                                 Outcome& outcome)
{
    // Taken as it is: the store's signed addresses must reach the server unchanged.
    const auto url = juce::URL::createWithoutParsing(
        juce::String::fromUTF8(toUrl(request.getEndpoint(), request.getPath()).c_str()));
    juce::String headers;
    for (const auto& header : request.getHeaders())
        headers << juce::String::fromUTF8(header.name.c_str()) << ": " << juce::String::fromUTF8(header.value.c_str())
                << "\n";
    if (request.getRangeStart() != 0)
        headers << "Range"
                << ": bytes=" << juce::String(static_cast<juce::uint64>(request.getRangeStart())) << "-";

    int status = 0;
    juce::StringPairArray responseHeaders;
    // The clamp holds the timeout between one second and one day, so it fits an int: a
    // stallTimeoutMs of 0 becomes 1000.
    const auto options =
        juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
            .withHttpRequestCmd("GET")
            .withExtraHeaders(headers)
            // Also the stall limit: under 100 bytes a second for that long ends the stream.
            .withConnectionTimeoutMs(static_cast<int>(std::clamp<std::int64_t>(stallTimeoutMs, 1000, 86400000)))
            .withResponseHeaders(&responseHeaders)
            .withStatusCode(&status)
            .withNumRedirectsToFollow(5);
    const auto stream = url.createInputStream(options);
    // Nothing has been written to the output yet, so the own client can send the same request from
    // the same offset.
    if (stream == nullptr)
    {
        logFallback();
        juceErrorRecord = std::make_pair(0, std::string("Failed to create input stream"));
        return PathResult::fallBack;
    }

    std::vector<char> block(juceBlockSize);
    std::int64_t received = 0;
    // A stop takes effect between blocks, after at most 32768 further bytes. A read of 0 or less
    // only ends the loop; the length check below decides what it meant.
    while (!stream->isExhausted() && !stopRequested)
    {
        const auto count = stream->read(block.data(), static_cast<int>(block.size()));
        if (count <= 0)
            break;
        if (!write(out, block.data(), static_cast<std::size_t>(count)))
        {
            outcome = writeFailureOutcome();
            return PathResult::done;
        }
        received += count;
        progress(static_cast<unsigned long>(count));
    }
    // A stop is judged first, since it also leaves the body short. A negative total means the
    // length is unknown and cannot be checked; with a total of 500, 300 received bytes are a
    // mismatch.
    if (stopRequested)
        outcome = Outcome::stopped();
    else if (const auto total = stream->getTotalLength(); total >= 0 && received != total)
    {
        // A stalled or cut transfer ends before its length: that is not a finished download.
        spdlog::error("content length does not match bytes transferred");
        spdlog::error("content legnth:    {}", total);
        spdlog::error("bytes transferred: {}", received);
        outcome = Outcome::failure(ErrorNumber::lengthMismatch, "");
    }
    else
        outcome = Outcome::completed(status);
    return PathResult::done;
}

Outcome SynchronousDownloader::viaOwnClient(const Request& request, std::ostream& out)
{
    const auto onData = [this, &out](StatusCode status, unsigned long, asio::streambuf* buffer) {
        // Each branch below consumes all of this, so the next call starts with new bytes only.
        const auto size = buffer->size();
        if (!isBodyStatus(status))
        {
            asioErrorRecord = std::make_pair(status, std::string("Error during ASIO data_handler"));
            buffer->consume(size); // an error page is dropped, not kept growing in memory
            return;
        }
        // Data may still arrive before the stop takes effect; writing it would leave a gap in the
        // output.
        if (writeFailure)
        {
            buffer->consume(size);
            return;
        }
        for (const auto& piece : buffer->data())
            if (!write(out, static_cast<const char*>(piece.data()), piece.size()))
            {
                buffer->consume(size);
                http.stop();
                return;
            }
        buffer->consume(size);
        progress(static_cast<unsigned long>(size));
    };
    const auto outcome = http.start(request, onData, [] {});
    // The callback stopped the transfer itself, so the outcome from http would hide the real
    // cause.
    if (writeFailure)
        return writeFailureOutcome();
    return outcome;
}

void SynchronousDownloader::stop()
{
    // Set before the lock is taken: if viaCurl() installs its connector first, the block below
    // finds it; if it comes later, it finds this flag.
    stopRequested = true;
    {
        std::lock_guard guard(connectorMutex);
        if (connector)
        {
            connector->stopped = true;
            connector->writeHook = &SynchronousDownloader::refusePiece;
        }
    }
    http.stop();
}

bool SynchronousDownloader::write(std::ostream& out, const char* data, std::size_t size)
{
    // Cleared so that an error number left by an earlier call is not reported as the cause.
    errno = 0;
    out.write(data, static_cast<std::streamsize>(size));
    if (out.good())
        return true;
    // Saved at once, before another call can change it. It is 0 when the stream failed without a
    // system error, for example when it was already in a failed state.
    const int error = errno;
    writeFailure = error != 0 ? platform::errnoText(error) : std::string("the output stream refused the data");
    spdlog::error("Unable to write the download: {}", *writeFailure);
    return false;
}

Outcome SynchronousDownloader::writeFailureOutcome() const
{
    return Outcome::failure(ErrorNumber::localWrite, "Unable to write the download: " + writeFailure.value_or(""));
}
} // namespace qwcore::Http
