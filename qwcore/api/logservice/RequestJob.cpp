#include "qwcore/api/logservice/RequestJob.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace qwcore
{
namespace
{
constexpr int maxRedirects = 5;
constexpr int readBlock = 8192;
} // namespace

// A blocking connect or read of the framework's stream only returns once the server answers, so while the
// request runs this thread looks at the job's stop flag and cancels the stream when it is set.
class RequestJob::StopWatcher
{
public:
    explicit StopWatcher(RequestJob& job) : job(job), thread([this] { watch(); }) {}
    ~StopWatcher()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_one();
        thread.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done)
        {
            if (job.shouldExit())
            {
                std::lock_guard<std::mutex> streamGuard(job.streamLock);
                if (job.stream != nullptr)
                    job.stream->cancel();
                return;
            }
            wake.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    RequestJob& job;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
};

RequestJob::RequestJob(const juce::String& name, juce::URL requestUrl, int requestMethod, SuccessFunction onSuccess,
                       FailureFunction onFailure)
    : juce::ThreadPoolJob(name),
      url(std::move(requestUrl)),
      method(requestMethod),
      success(std::move(onSuccess)),
      failure(std::move(onFailure))
{}

RequestJob::~RequestJob() = default;

juce::URL RequestJob::getRequestUrl() { return url; }

juce::String RequestJob::getExtraHeaders() { return {}; }

juce::ThreadPoolJob::JobStatus RequestJob::runJob()
{
    {
        StopWatcher watcher(*this);
        constructInputStream();
        readResponse();
    }
    std::lock_guard<std::mutex> guard(streamLock);
    stream.reset();
    return jobHasFinished;
}

void RequestJob::constructInputStream()
{
    const auto requestUrl = getRequestUrl();
    juce::WebInputStream* opened = nullptr;
    {
        std::lock_guard<std::mutex> guard(streamLock);
        stream = std::make_unique<juce::WebInputStream>(requestUrl, method == 1);
        opened = stream.get();
    }
    const auto headers = getExtraHeaders();
    if (headers.isNotEmpty())
        opened->withExtraHeaders(headers);
    opened->withNumRedirectsToFollow(maxRedirects); // connection time-out left at the system's default

    // Called while the POST data goes out: the request goes on only while the job is not asked to stop.
    struct Progress : juce::WebInputStream::Listener
    {
        explicit Progress(RequestJob& j) : job(j) {}
        bool postDataSendProgress(juce::WebInputStream&, int, int) override { return !job.shouldExit(); }
        RequestJob& job;
    } progress(*this);

    const bool connected = !shouldExit() && opened->connect(&progress);
    status = opened->getStatusCode();
    responseHeaders = opened->getResponseHeaders();
    if (!connected || opened->isError())
    {
        std::lock_guard<std::mutex> guard(streamLock);
        stream.reset();
    }
}

void RequestJob::readResponse()
{
    juce::HeapBlock<char> block(readBlock);
    while (!shouldExit() && stream != nullptr && !stream->isExhausted())
    {
        const int got = stream->read(block.get(), readBlock);
        if (got > 0)
            reply.append(block.get(), static_cast<size_t>(got));
    }

    // A body cut short ends the stream with an error: that is no answer either.
    const bool whole = stream != nullptr && stream->isExhausted() && !stream->isError();
    if (!shouldExit() && whole && status == 200)
    {
        if (success)
            success(reply.toString(), status);
        return;
    }
    if (shouldExit())
        status = -1;
    if (failure)
        failure();
}
} // namespace qwcore
