#pragma once

#include "qwcore/http/CurlEasy.h"
#include "qwcore/http/ProxySettings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace qwcore::Http
{
using HeaderMap = std::map<std::string, std::string>;

// What one transfer moved, as the connector's owner sees it from its hooks.
struct TransferState
{
    std::unique_ptr<std::ostream> outputStream;
    std::unique_ptr<std::istream> inputStream; // the file an upload reads
    void* ownerData = nullptr;                 // for the owner's hooks
    std::uint64_t bytesMoved = 0;              // passed by the read and write callbacks
    // As libcurl last reported them.
    std::int64_t downloadTotal = 0;
    std::int64_t downloadNow = 0;
    std::int64_t uploadTotal = 0;
    std::int64_t uploadNow = 0;
    std::int64_t contentLength = 0; // from the last "Content-Length" response header
};

namespace detail
{
// The libcurl side of the connector, the same for every owner type.
class CurlTransfer
{
public:
    CurlTransfer(const std::string& url, const HeaderMap& headers, TransferState& state, ProxySettings proxy);
    virtual ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    std::int32_t getErrorCode() const { return errorCode; }
    // "ERROR: <libcurl's description> ::::: FUNCTION: <the libcurl call>" after a failed transfer.
    const std::string& getErrorText() const { return errorText; }
    void setVerbose(bool on) { verbose = on; }
    // A transfer that moves less than 1 byte/s for this long fails (CURLE_OPERATION_TIMEDOUT) instead of
    // waiting forever on a server that stopped answering. 30 s unless set.
    void setStallTimeout(std::chrono::seconds limit) { stallTimeout = limit; }
    // Whether the last transfer got its request out to the server (a failed connection sends none).
    bool requestSent() const;
    // A reply kept in memory (not one handed to a write hook) that would grow past this fails the transfer
    // (CURLE_WRITE_ERROR) instead of taking memory without end. No limit unless set.
    void setReplyLimit(std::size_t bytes) { replyLimit = bytes; }
    // Whether the last transfer ended because its reply passed the limit.
    bool replyLimitExceeded() const { return replyTooLarge; }

    // Set by an owner that stops a running transfer; the connector never reads it.
    std::atomic<bool> stopped{ false };

protected:
    std::string replyText() const { return reply; }
    std::int64_t currentResponseCode() const;
    bool runHead();
    bool runGet();
    bool runPost(const std::string& body, int connectTimeoutSeconds);
    bool runPut(const std::string& localFile);
    bool runDownload(std::int64_t resumeOffset);
    bool runPostFile(const std::string& localFile, int connectTimeoutSeconds);

    // Body bytes of a download; returns how many were taken (fewer aborts the transfer).
    virtual std::size_t deliver(const char* data, std::size_t size) = 0;
    // Upload bytes from the owner's read hook; nothing when the owner has none.
    virtual std::optional<std::size_t> fill(char* buffer, std::size_t size) = 0;
    virtual void progressed() = 0;
    std::size_t keepInReply(const char* data, std::size_t size);

private:
    void begin();
    void applyOptions();
    void keepBodyOnHttps();
    void watchProgress();
    bool perform();

    static std::size_t writeToReply(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t readCallback(char* buffer, std::size_t size, std::size_t count, void* self);
    static int progressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                                curl_off_t uploadNow);
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self);

    const std::string& targetUrl;
    const HeaderMap& requestHeaders;
    TransferState& transferState;

    std::int32_t errorCode = 0;
    std::string errorText;
    std::unique_ptr<Curl::Easy> handle;
    std::string reply;
    std::size_t replyLimit = std::numeric_limits<std::size_t>::max();
    bool replyTooLarge = false;
    std::int64_t responseCode = 0;
    bool verbose = false;
    ProxySettings proxy;
    std::chrono::seconds stallTimeout{ 30 };
    std::shared_ptr<const std::string> trustedCertificates;
    std::string uploadBody;
};
} // namespace detail
} // namespace qwcore::Http
