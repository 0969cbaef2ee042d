#pragma once

#include "qwcore/http/CURLConnector.h"
#include "qwcore/http/HttpInterface.h"
#include "qwcore/http/SynchronousHttp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace qwcore::Http
{
// The last failure of one transport path: its number and text; empty until that path fails.
using TransportError = std::optional<std::pair<std::int32_t, std::string>>;

class SynchronousDownloaderInterface
{
public:
    using Progress = std::function<void(unsigned long)>;

    virtual std::uint64_t bytesTransferred() = 0;
    virtual void setTimeout(std::int64_t milliseconds) = 0;
    virtual Outcome start(const Request& request, std::ostream& out, Progress progress) = 0;
    virtual void stop() = 0;
    virtual const TransportError& curlError() const = 0;
    virtual const TransportError& asioError() const = 0;
    virtual const TransportError& juceError() const = 0;

protected:
    ~SynchronousDownloaderInterface() = default;
};

// Fetches one GET request into a stream over libcurl, a JUCE URL stream or the own HTTP client, as the
// connection's proxy settings choose; the own client takes over when the first path cannot get going.
// Only a 200 or 206 body reaches the stream on the libcurl and own-client paths. Every write is checked:
// a stream that refuses bytes (a full disk) ends the download as an error with ErrorNumber::localWrite.
class SynchronousDownloader : public SynchronousDownloaderInterface
{
public:
    // The connection is borrowed and must outlive the downloader.
    explicit SynchronousDownloader(HttpInterface& connection);

    // The own client's counter; the other paths do not move it.
    std::uint64_t bytesTransferred() override { return http.bytesTransferred(); }
    // The stall time-out of the own-client and JUCE paths.
    void setTimeout(std::int64_t milliseconds) override
    {
        http.setTimeout(milliseconds);
        stallTimeoutMs = milliseconds;
    }
    // Blocks until the download ends. The progress function gets the size of every piece written; on the
    // own-client path it and the stream are called from the client's I/O thread. The request's range start
    // is read again when a path takes over, so a caller may move it on as pieces arrive.
    Outcome start(const Request& request, std::ostream& out, Progress progress) override;
    // From any thread: the running download ends as stopped.
    void stop() override;

    const TransportError& curlError() const override { return curlErrorRecord; }
    const TransportError& asioError() const override { return asioErrorRecord; }
    const TransportError& juceError() const override { return juceErrorRecord; }

private:
    using Connector = CURLConnector<SynchronousDownloader>;

    enum class PathResult
    {
        done,
        fallBack
    };

    PathResult viaCurl(const Request& request, std::ostream& out, Outcome& outcome);
    PathResult viaJuce(const Request& request, std::ostream& out, Outcome& outcome);
    Outcome viaOwnClient(const Request& request, std::ostream& out);

    static std::size_t writePiece(SynchronousDownloader* self, const char* data, std::size_t size);
    static std::size_t refusePiece(SynchronousDownloader* self, const char* data, std::size_t size);
    // Writes the bytes; false, with the reason kept, when the stream refuses them.
    bool write(std::ostream& out, const char* data, std::size_t size);
    Outcome writeFailureOutcome() const;

    std::atomic<bool> stopRequested{ false };
    std::int64_t stallTimeoutMs = 30000;
    Progress progress;
    SynchronousHttp http;
    ProxySettings proxy;
    std::mutex connectorMutex; // the connector is replaced by start while stop may reach for it
    std::unique_ptr<Connector> connector;
    TransportError curlErrorRecord;
    TransportError asioErrorRecord;
    TransportError juceErrorRecord;
    std::optional<std::string> writeFailure; // why the stream refused bytes during this download
};
} // namespace qwcore::Http
