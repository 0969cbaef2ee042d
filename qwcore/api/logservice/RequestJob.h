#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace qwcore
{
// One request to the auth or log service on a pool thread, through the framework's web input stream. The
// reply goes to the success function when the whole body arrived with status 200, otherwise the failure
// function runs, exactly once. A stop asked for by the pool ends a request that is still connecting or
// reading (status -1, failure).
class RequestJob : public juce::ThreadPoolJob
{
public:
    using SuccessFunction = std::function<void(const juce::String& reply, int status)>;
    using FailureFunction = std::function<void()>;

    // method: 1 POST (the URL's POST data), 0 GET.
    RequestJob(const juce::String& name, juce::URL url, int method, SuccessFunction onSuccess = {},
               FailureFunction onFailure = {});
    ~RequestJob() override;

    JobStatus runJob() override;

    virtual juce::URL getRequestUrl();
    // Extra request header lines, each ending "\r\n".
    virtual juce::String getExtraHeaders();

    // The HTTP status; -1 until a response set it, and after a stop.
    int getStatus() const { return status; }
    const juce::StringPairArray& getResponseHeaders() const { return responseHeaders; }

protected:
    void constructInputStream();
    void readResponse();

    juce::URL url;
    int method;
    SuccessFunction success;
    FailureFunction failure;

private:
    class StopWatcher;

    std::mutex streamLock; // the stop watcher cancels the stream from its own thread
    std::unique_ptr<juce::WebInputStream> stream;
    juce::MemoryBlock reply;
    juce::StringPairArray responseHeaders{ false };
    std::atomic<int> status{ -1 };
};
} // namespace qwcore
