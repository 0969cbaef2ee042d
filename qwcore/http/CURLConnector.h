#pragma once

#include "qwcore/http/CurlTransfer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qwcore::Http
{
// One HTTP transfer at a time on behalf of an owner of type T, which sets the hooks it needs.
template <typename T>
class URLConnectorBase
{
public:
    using ProgressHook = void (*)(T*, TransferState*);
    using ProgressFunction = std::function<void(T*, TransferState*)>;
    using WriteHook = std::size_t (*)(T*, const char*, std::size_t);
    using ReadHook = std::size_t (*)(T*, char*, std::size_t);

    URLConnectorBase(T* owner, std::string url, HeaderMap headers)
        : url(std::move(url)),
          headers(std::move(headers)),
          owner(owner)
    {}
    virtual ~URLConnectorBase() = default;
    URLConnectorBase(const URLConnectorBase&) = delete;
    URLConnectorBase& operator=(const URLConnectorBase&) = delete;

    virtual std::string getResponseText() = 0;
    virtual std::int64_t getResponseCode() = 0;
    virtual bool head() = 0;
    virtual bool get() = 0;
    virtual bool post(const std::string& body, int connectTimeoutSeconds) = 0;
    virtual bool put(const std::string& localFile) = 0;
    virtual bool download(std::int64_t resumeOffset) = 0;

    ProgressHook progressHook = nullptr;
    ProgressFunction progressFunction;
    // Atomic: an owner's stop may replace it while a transfer runs.
    std::atomic<WriteHook> writeHook{ nullptr };
    ReadHook readHook = nullptr;
    std::string url;
    HeaderMap headers; // sent in ascending name order
    TransferState state;
    T* owner;
};

// The libcurl connector. A failed transfer is reported by the operation's result and the error fields,
// never by an exception; only a refused option or response-code query throws Curl::EasyException.
template <typename T>
class CURLConnector : public URLConnectorBase<T>, public detail::CurlTransfer
{
public:
    using Base = URLConnectorBase<T>;

    CURLConnector(T* owner, std::string url, ProxySettings proxy, HeaderMap headers)
        : Base(owner, std::move(url), std::move(headers)),
          detail::CurlTransfer(Base::url, Base::headers, Base::state, std::move(proxy))
    {}

    std::string getResponseText() override { return replyText(); }
    std::int64_t getResponseCode() override { return currentResponseCode(); }
    bool head() override { return runHead(); }
    bool get() override { return runGet(); }
    bool post(const std::string& body, int connectTimeoutSeconds) override
    {
        return runPost(body, connectTimeoutSeconds);
    }
    bool put(const std::string& localFile) override { return runPut(localFile); }
    bool download(std::int64_t resumeOffset) override { return runDownload(resumeOffset); }
    // POSTs a whole local file as the body (the log upload).
    bool postFile(const std::string& localFile, int connectTimeoutSeconds)
    {
        return runPostFile(localFile, connectTimeoutSeconds);
    }

protected:
    std::size_t deliver(const char* data, std::size_t size) override
    {
        if (const auto hook = this->writeHook.load())
            return hook(this->owner, data, size);
        return keepInReply(data, size); // a download without a write hook keeps its body like get()
    }

    std::optional<std::size_t> fill(char* buffer, std::size_t size) override
    {
        if (this->readHook != nullptr)
            return this->readHook(this->owner, buffer, size);
        return std::nullopt;
    }

    void progressed() override
    {
        if (this->progressHook != nullptr)
            this->progressHook(this->owner, &this->state);
        if (this->progressFunction)
            this->progressFunction(this->owner, &this->state);
    }
};
} // namespace qwcore::Http
